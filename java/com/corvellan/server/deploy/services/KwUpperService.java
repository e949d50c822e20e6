package com.corvellan.server.deploy.services;

import com.corvellan.server.deploy.KwAbstractService;
import java.util.Locale;

/** Returns each argument's text in upper case (root locale); null stays null. */
public class KwUpperService extends KwAbstractService {
    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        String[] texts = KwEchoService.texts(arguments);
        for (int i = 0; i < texts.length; i++) {
            if (texts[i] != null) {
                texts[i] = texts[i].toUpperCase(Locale.ROOT);
            }
        }
        return texts;
    }
}
