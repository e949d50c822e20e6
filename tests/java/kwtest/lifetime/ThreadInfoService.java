package kwtest.lifetime;

import com.corvellan.server.deploy.KwAbstractService;

/** Returns whether the calling thread is a daemon thread of the VM. */
public class ThreadInfoService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        return new String[] {Thread.currentThread().isDaemon() ? "daemon" : "not a daemon"};
    }
}
