/**
 * Services of the deployment server: the interface that a service implements,
 * {@link com.corvellan.server.deploy.KwService}, a base class for it,
 * {@link com.corvellan.server.deploy.KwAbstractService}, and the configuration
 * resource that names the services of a server. The exceptions that services
 * throw, and the identifiers they receive, are in
 * {@link com.corvellan.server.base} and {@link com.corvellan.server.local}.
 *
 * <h2>The configuration resource</h2>
 * A configuration name selects the class-path resource
 * {@code META-INF/kwserver/<name>.properties}, read as UTF-8 properties with
 * the calling thread's context class loader, or with the server class's
 * loader when the thread has none or it does not find the resource. The
 * loader that found it also loads the service classes, and is the context
 * class loader of the thread that runs a service's constructor or any of its
 * methods (the thread's own one is restored when the call ends). A
 * configuration can also be deployed from jar files or class folders of its
 * own, off the class path, by {@link com.corvellan.server.deploy.KwDeployment},
 * whose class loader then takes that part. Keys:
 * <ul>
 * <li>{@code description=...}: the server's description (optional);
 * <li>{@code service.<serviceName>=<class name>}: one service; the class is
 * public, implements {@link KwService} and has a public no-argument
 * constructor; service names contain no '.';
 * <li>{@code service.<serviceName>.description=...}: the service's description;
 * <li>{@code service.<serviceName>.<key>=<value>}: a setting handed to
 * {@link KwService#initialize} as {@code <key>=<value>}.
 * </ul>
 * Values are trimmed; any other key is an error. A configuration name is made
 * of ASCII letters, digits, '.', '_' and '-'. For example,
 * {@code META-INF/kwserver/greeting.properties} in a service jar:
 * <pre>
 * description=Greetings
 * service.greet=example.greeting.GreetingService
 * service.greet.description=Greets each argument
 * service.greet.greeting=Good morning
 * </pre>
 * makes the configuration {@code greeting} with the service {@code greet},
 * whose {@link KwService#initialize} receives the setting
 * {@code greeting=Good morning}.
 */
package com.corvellan.server.deploy;
