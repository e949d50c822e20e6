package kwtest.servers;

import com.corvellan.server.deploy.KwAbstractService;

/** Returns an empty String array. */
public class EmptyService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        return new String[0];
    }
}
