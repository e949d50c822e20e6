package kwtest.timed;

import com.corvellan.server.deploy.KwAbstractService;

/** A service whose reset sleeps for ten minutes, or until interrupted. */
public class StallResetService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        return new String[] {"ok"};
    }

    @Override
    public void reset() throws Exception {
        Thread.sleep(600_000);
    }
}
