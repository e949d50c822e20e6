package kwtest.servers;

import com.corvellan.server.deploy.KwAbstractService;

/** Returns null. */
public class NullResultService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        return null;
    }
}
