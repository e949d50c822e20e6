package kwtest.servers;

import com.corvellan.server.deploy.KwAbstractService;
import kwtest.errors.ErrorFixtures;
import kwtest.errors.SpeechlessError;
import kwtest.errors.SpeechlessException;

/**
 * Java that misbehaves while failing, as the first argument asks: "ring"
 * throws an exception whose chain of causes comes round to itself,
 * "speechlessError" a SpeechlessError, "speechless" a SpeechlessException;
 * "exit" and "halt" end the process with the status the second argument gives.
 */
public class MisbehavingService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        String kind = arguments.length > 0 ? String.valueOf(arguments[0]) : "";
        switch (kind) {
            case "ring":
                throw (RuntimeException) ErrorFixtures.makeChain(2, 0);
            case "speechlessError":
                throw new SpeechlessError();
            case "speechless":
                throw new SpeechlessException();
            case "exit":
                System.exit(Integer.parseInt(String.valueOf(arguments[1])));
                return null;
            case "halt":
                Runtime.getRuntime().halt(Integer.parseInt(String.valueOf(arguments[1])));
                return null;
            default:
                throw new IllegalArgumentException("Unknown misbehaviour " + kind + ".");
        }
    }
}
