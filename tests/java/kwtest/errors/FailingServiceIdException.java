package kwtest.errors;

import com.corvellan.server.base.KwServiceException;
import com.corvellan.server.base.KwServiceId;

/** A service exception that cannot tell its service. */
public final class FailingServiceIdException extends KwServiceException {
    private static final long serialVersionUID = 1L;

    public FailingServiceIdException() {
        super(ErrorFixtures.SERVICE_ID, "failing service id");
    }

    @Override
    public KwServiceId getServiceId() {
        throw new IllegalStateException("no id");
    }
}
