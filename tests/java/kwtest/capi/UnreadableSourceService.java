package kwtest.capi;

import com.corvellan.server.base.KwServiceException;
import com.corvellan.server.deploy.KwAbstractService;

/** Throws KwServiceException "unreadable source" whose source is an {@link UnreadableMessage}. */
public class UnreadableSourceService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) throws KwServiceException {
        throw new KwServiceException(getServiceId(), "unreadable source", new UnreadableMessage());
    }
}
