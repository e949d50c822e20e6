package kwtest.deploy;

import com.corvellan.server.deploy.KwAbstractService;

/** Answers two texts naming its version; nothing in it throws. */
public class TextService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        return new String[] {"deployed text", "of version " + VersionService.VERSION};
    }
}
