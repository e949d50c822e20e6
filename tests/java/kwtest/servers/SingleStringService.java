package kwtest.servers;

import com.corvellan.server.deploy.KwAbstractService;

/** Returns the String "single", not an array. */
public class SingleStringService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        return "single";
    }
}
