package kwtest.servers;

import com.corvellan.server.deploy.KwAbstractService;
import kwtest.errors.SpeechlessException;

/** Cannot be made: its constructor throws an exception whose message throws. */
public class SpeechlessConstructorService extends KwAbstractService {
    public SpeechlessConstructorService() {
        throw new SpeechlessException();
    }

    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        return new String[0];
    }
}
