package com.corvellan.server.deploy.services;

import com.corvellan.server.base.KwServerException;
import com.corvellan.server.base.KwServerId;
import com.corvellan.server.base.KwServerRuntimeException;
import com.corvellan.server.base.KwServiceException;
import com.corvellan.server.base.KwServiceId;
import com.corvellan.server.base.KwServiceRuntimeException;
import com.corvellan.server.base.KwServiceSessionException;
import com.corvellan.server.base.KwServiceSessionRuntimeException;
import com.corvellan.server.deploy.KwAbstractService;
import com.corvellan.server.local.KwLocalServerException;
import com.corvellan.server.local.KwLocalServerRuntimeException;

/**
 * Always throws, to show how failures travel. The first argument names the
 * throwable: "server", "serverRuntime", "localServer", "localServerRuntime",
 * "service", "serviceRuntime", "serviceSession", "serviceSessionRuntime" (the
 * server's eight exception classes, carrying this server's or service's
 * identifier and the client context identifier where they have one) or
 * "illegalState" (an IllegalStateException). The second argument is the
 * message, "requested failure" when absent. Any other or no first argument
 * gives an IllegalArgumentException.
 */
public class KwFailService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) throws KwServerException {
        String kind = arguments.length > 0 && arguments[0] != null ? arguments[0].toString() : null;
        String message = arguments.length > 1 && arguments[1] != null ? arguments[1].toString() : "requested failure";
        KwServiceId serviceId = getServiceId();
        KwServerId serverId = serviceId.getServerId();
        if (kind == null) {
            throw new IllegalArgumentException("No failure kind given.");
        }
        switch (kind) {
            case "server":
                throw new KwServerException(message);
            case "serverRuntime":
                throw new KwServerRuntimeException(message);
            case "localServer":
                throw new KwLocalServerException(serverId, message);
            case "localServerRuntime":
                throw new KwLocalServerRuntimeException(serverId, message);
            case "service":
                throw new KwServiceException(serviceId, message);
            case "serviceRuntime":
                throw new KwServiceRuntimeException(serviceId, message);
            case "serviceSession":
                throw new KwServiceSessionException(serviceId, clientContextId, message);
            case "serviceSessionRuntime":
                throw new KwServiceSessionRuntimeException(serviceId, clientContextId, message);
            case "illegalState":
                throw new IllegalStateException(message);
            default:
                throw new IllegalArgumentException("Unknown failure kind " + kind + ".");
        }
    }
}
