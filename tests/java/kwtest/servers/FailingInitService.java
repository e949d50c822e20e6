package kwtest.servers;

import com.corvellan.server.base.KwServiceId;
import com.corvellan.server.deploy.KwAbstractService;
import java.util.Properties;

/** Refuses to initialise with IllegalStateException "init refused". */
public class FailingInitService extends KwAbstractService {
    @Override
    public void initialize(KwServiceId serviceId, Properties settings) {
        throw new IllegalStateException("init refused");
    }

    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        throw new IllegalStateException("a service that failed to initialize was invoked");
    }
}
