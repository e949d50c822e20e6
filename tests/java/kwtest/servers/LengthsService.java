package kwtest.servers;

import com.corvellan.server.deploy.KwAbstractService;

/**
 * For each argument, a decimal n, returns n letters running through the
 * alphabet from 'a' and starting again after 'z' ("3" gives "abc"); a null
 * argument gives null, a negative or malformed one an IllegalArgumentException.
 */
public class LengthsService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        String[] results = new String[arguments.length];
        for (int i = 0; i < arguments.length; i++) {
            if (arguments[i] == null) {
                continue;
            }
            int length = Integer.parseInt(arguments[i].toString());
            if (length < 0) {
                throw new IllegalArgumentException("Negative length " + length + ".");
            }
            StringBuilder letters = new StringBuilder(length);
            for (int j = 0; j < length; j++) {
                letters.append((char) ('a' + j % 26));
            }
            results[i] = letters.toString();
        }
        return results;
    }
}
