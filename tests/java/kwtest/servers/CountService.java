package kwtest.servers;

import com.corvellan.server.deploy.KwAbstractService;

/** Returns the number of its arguments, as one decimal string. */
public class CountService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        return new String[] {String.valueOf(arguments.length)};
    }
}
