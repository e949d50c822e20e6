package kwtest.servers;

import com.corvellan.server.deploy.KwAbstractService;

/** Returns {"first", null, "third"}. */
public class WithNullsService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        return new String[] {"first", null, "third"};
    }
}
