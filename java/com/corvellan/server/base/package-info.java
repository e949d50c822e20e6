/**
 * The deployment server's identifiers and exceptions. A checked failure is a
 * {@link com.corvellan.server.base.KwServerException} or one of its
 * subclasses, an unchecked one a
 * {@link com.corvellan.server.base.KwServerRuntimeException} or one of its
 * subclasses; each names the throwable it was raised for, its source
 * throwable. A native host receives each of them as a native exception of the
 * matching class, with its message, stack trace, chain of source throwables and
 * identifiers.
 *
 * @serial exclude
 */
package com.corvellan.server.base;
