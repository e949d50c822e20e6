package kwtest.servers;

import com.corvellan.server.deploy.KwAbstractService;

/** Collects garbage, which needs the VM's own threads, and returns "collected". */
public class CollectingService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        System.gc();
        return new String[] {"collected"};
    }
}
