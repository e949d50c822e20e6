package kwstart;

import com.corvellan.server.deploy.KwInvocationServer;

/**
 * The Java yardstick of kwinvoke's start: {@code java -cp
 * KwDeploymentServer.jar:KwStartMain.jar kwstart.StartMain SERVICE
 * [ARGUMENT...]} makes the server kwinvoke makes (the bundled server on the
 * configuration "default"), calls the service once and prints each result
 * string on its own line, as {@code kwinvoke SERVICE [ARGUMENT...]} does.
 */
public final class StartMain {
    private StartMain() {}

    public static void main(String[] args) throws Exception {
        KwInvocationServer server = KwInvocationServer.createInvocationServer("default");
        Object[] arguments = new Object[args.length - 1];
        System.arraycopy(args, 1, arguments, 0, arguments.length);
        for (Object result : (Object[]) server.invokeService(args[0], arguments)) {
            System.out.println(result != null ? result : "(null)");
        }
    }
}
