package kwtest.deploy.failing;

import com.corvellan.server.base.KwServiceId;
import com.corvellan.server.deploy.KwAbstractService;
import java.io.IOException;
import java.util.Properties;

/**
 * Refuses to initialise: IllegalStateException "initialization refused",
 * caused by IOException "the cause of the refusal".
 */
public class FailingInitService extends KwAbstractService {
    @Override
    public void initialize(KwServiceId serviceId, Properties settings) {
        throw new IllegalStateException("initialization refused", new IOException("the cause of the refusal"));
    }

    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        throw new IllegalStateException("a service that failed to initialize was invoked");
    }
}
