package kwtest.servers;

import com.corvellan.server.base.KwServiceSessionException;
import com.corvellan.server.deploy.KwAbstractService;

/** Throws KwServiceSessionException "failing service" with its identifier and the caller's client context. */
public class FailingService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) throws KwServiceSessionException {
        throw new KwServiceSessionException(getServiceId(), clientContextId, "failing service");
    }
}
