package kwtest.deploy;

import com.corvellan.server.deploy.KwAbstractService;

/** Releases the threads of {@link KeeperService}; answers "released N" once they have ended. */
public class ReleaseKeeperService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) throws InterruptedException {
        return new String[] {"released " + KeeperService.release()};
    }
}
