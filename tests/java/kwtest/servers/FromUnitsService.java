package kwtest.servers;

import com.corvellan.server.deploy.KwAbstractService;

/**
 * For each argument, a list of UTF-16 code units in hexadecimal separated by
 * spaces, returns the Java string of exactly those units, lone surrogates
 * included ("61 d800" gives "a\uD800"); an empty list gives "".
 */
public class FromUnitsService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        String[] results = new String[arguments.length];
        for (int i = 0; i < arguments.length; i++) {
            String list = arguments[i].toString().trim();
            StringBuilder text = new StringBuilder();
            if (!list.isEmpty()) {
                for (String unit : list.split(" +")) {
                    text.append((char) Integer.parseInt(unit, 16));
                }
            }
            results[i] = text.toString();
        }
        return results;
    }
}
