package kwtest.capi;

import com.corvellan.server.base.KwServiceException;
import com.corvellan.server.deploy.KwAbstractService;
import kwtest.errors.EndlessCauseException;
import kwtest.errors.FailingCauseException;

/**
 * Throws KwServiceException "cut chain" with a chain of sources that cannot
 * be read to its end. With the argument "failingCause" its source is a
 * {@link FailingCauseException}, whose getCause() throws; with "endless" an
 * {@link EndlessCauseException} "e1", whose chain of causes never ends; with
 * a number N, a chain of N RuntimeExceptions "c1" to "cN", each the cause of
 * the one before.
 */
public class CutChainService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) throws KwServiceException {
        String kind = arguments.length > 0 ? String.valueOf(arguments[0]) : "";
        Throwable source;
        if (kind.equals("failingCause")) {
            source = new FailingCauseException();
        } else if (kind.equals("endless")) {
            source = new EndlessCauseException(1);
        } else {
            source = null;
            for (int i = Integer.parseInt(kind); i >= 1; --i) {
                source = new RuntimeException("c" + i, source);
            }
        }
        throw new KwServiceException(getServiceId(), "cut chain", source);
    }
}
