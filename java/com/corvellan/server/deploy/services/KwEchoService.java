package com.corvellan.server.deploy.services;

import com.corvellan.server.deploy.KwAbstractService;

/** Returns its arguments as strings: strings as they are, null as null, anything else as its toString(). */
public class KwEchoService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        return texts(arguments);
    }

    static String[] texts(Object[] arguments) {
        String[] texts = new String[arguments.length];
        for (int i = 0; i < arguments.length; i++) {
            texts[i] = arguments[i] == null ? null : arguments[i].toString();
        }
        return texts;
    }
}
