package kwtest.servers;

import com.corvellan.server.deploy.KwAbstractService;
import java.util.Arrays;

/** Returns its arguments in an array whose class is Object[], not String[]. */
public class ObjectArrayService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        return Arrays.copyOf(arguments, arguments.length, Object[].class);
    }
}
