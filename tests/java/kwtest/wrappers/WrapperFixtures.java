package kwtest.wrappers;

import com.corvellan.server.base.KwServerId;
import com.corvellan.server.base.KwServiceId;

/**
 * Factories the wrapper tests call through JNI; every argument is a string
 * (scripts as Script reads them) and every result an Object.
 */
public final class WrapperFixtures {
    private WrapperFixtures() {
    }

    public static Object valued(String text, String hash) {
        return new Valued(text, Integer.parseInt(hash));
    }

    public static Object refusing() {
        return new Refusing();
    }

    public static Object text(String text) {
        return text;
    }

    public static Object uid(String identifierStrings) {
        return new ScriptedUID(identifierStrings);
    }

    public static Object serverId(String configurationNames, String hostNames, String descriptions) {
        return new ScriptedServerId(configurationNames, hostNames, descriptions);
    }

    /** A service of the server "configuration"@"host" described as "server". */
    public static Object serviceId(String serviceNames, String descriptions) {
        return new ScriptedServiceId(new KwServerId("configuration", "host", "server"), serviceNames,
                descriptions, true);
    }

    /** A service whose getServerId answers null. */
    public static Object serviceIdWithoutServer() {
        return new ScriptedServiceId(new KwServerId("configuration", "host", "server"), "service",
                "description", false);
    }

    /** A plain service identifier, as the deployment server makes them. */
    public static Object plainServiceId(String configurationName, String hostName, String serviceName) {
        return new KwServiceId(new KwServerId(configurationName, hostName, null), serviceName, null);
    }
}
