package kwtest.errors;

import com.corvellan.server.base.KwServerId;
import com.corvellan.server.local.KwLocalServerException;

/** A local-server exception that cannot tell its server. */
public final class FailingServerIdException extends KwLocalServerException {
    private static final long serialVersionUID = 1L;

    public FailingServerIdException() {
        super(ErrorFixtures.SERVER_ID, "failing server id");
    }

    @Override
    public KwServerId getServerId() {
        throw new IllegalStateException("no id");
    }
}
