package kwtest.wrappers;

import com.corvellan.server.base.KwUID;

/** A KwUID whose identifier string follows a script. */
public final class ScriptedUID extends KwUID {
    private static final long serialVersionUID = 1L;

    private final transient Script identifierStrings;

    public ScriptedUID(String identifierStrings) {
        super("scripted");
        this.identifierStrings = new Script(identifierStrings);
    }

    @Override
    public String getIdentifierString() {
        return identifierStrings.next();
    }
}
