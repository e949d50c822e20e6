package kwtest.capi;

import com.corvellan.server.base.KwServiceException;
import com.corvellan.server.deploy.KwAbstractService;

/** Throws a {@link Failure}, a service exception whose message cannot be read. */
public class UnreadableMessageService extends KwAbstractService {
    /** A service exception whose getMessage() throws. */
    public static final class Failure extends KwServiceException {
        private static final long serialVersionUID = 1L;

        Failure(UnreadableMessageService service) {
            super(service.getServiceId(), "never read");
        }

        @Override
        public String getMessage() {
            throw new IllegalStateException("no message");
        }
    }

    @Override
    public Object invoke(String clientContextId, Object[] arguments) throws KwServiceException {
        throw new Failure(this);
    }
}
