package com.corvellan.server.deploy.services;

import com.corvellan.server.deploy.KwAbstractService;

/** Returns the client context identifier it was invoked with (a one-element array, null when none). */
public class KwContextService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        return new String[] {clientContextId};
    }
}
