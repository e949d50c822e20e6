/**
 * The exceptions of a deployment server that runs in this process, which name
 * the server by its identifier.
 *
 * @serial exclude
 */
package com.corvellan.server.local;
