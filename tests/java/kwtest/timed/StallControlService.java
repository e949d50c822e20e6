package kwtest.timed;

import com.corvellan.server.deploy.KwAbstractService;

/**
 * Drives {@link StallService} from a host that has only service calls (the
 * C tests): "running" gives the number of calls running, "release" ends
 * every stalled one, "awaitIdle MS" waits at most MS milliseconds until none
 * runs, "awaitRunning N MS" until N run; each returns the number running.
 */
public class StallControlService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) throws Exception {
        String command = arguments.length > 0 ? String.valueOf(arguments[0]) : "";
        int running;
        switch (command) {
            case "release":
                StallService.release();
                running = StallService.running();
                break;
            case "awaitIdle":
                running = StallService.awaitIdle(Long.parseLong(String.valueOf(arguments[1])));
                break;
            case "awaitRunning":
                running = StallService.awaitRunning(Integer.parseInt(String.valueOf(arguments[1])),
                        Long.parseLong(String.valueOf(arguments[2])));
                break;
            default:
                running = StallService.running();
                break;
        }
        return new String[] {Integer.toString(running)};
    }
}
