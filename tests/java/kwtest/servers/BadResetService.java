package kwtest.servers;

import com.corvellan.server.deploy.KwAbstractService;

/** Refuses every reset with IllegalStateException "reset refused"; invoked, returns {"ok"}. */
public class BadResetService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        return new String[] {"ok"};
    }

    @Override
    public void reset() {
        throw new IllegalStateException("reset refused");
    }
}
