package kwtest.capi;

import com.corvellan.server.base.KwServiceException;
import com.corvellan.server.deploy.KwAbstractService;

/**
 * Throws KwServiceException "comes round" whose source is a RuntimeException
 * "inner" whose cause is the KwServiceException again: a chain of sources
 * that comes back on itself.
 */
public class RoundSourceService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) throws KwServiceException {
        RuntimeException inner = new RuntimeException("inner");
        KwServiceException outer = new KwServiceException(getServiceId(), "comes round", inner);
        inner.initCause(outer);
        throw outer;
    }
}
