package com.corvellan.server.deploy.services;

import com.corvellan.server.deploy.KwAbstractService;

/**
 * Describes the VM: "java.version=...", "java.vm.name=...", "os.name=...",
 * "os.arch=..." and "availableProcessors=N", in this order; ignores its
 * arguments.
 */
public class KwSysinfoService extends KwAbstractService {
    private static final String[] PROPERTIES = {"java.version", "java.vm.name", "os.name", "os.arch"};

    @Override
    public Object invoke(String clientContextId, Object[] arguments) {
        String[] lines = new String[PROPERTIES.length + 1];
        for (int i = 0; i < PROPERTIES.length; i++) {
            lines[i] = PROPERTIES[i] + "=" + System.getProperty(PROPERTIES[i]);
        }
        lines[PROPERTIES.length] = "availableProcessors=" + Runtime.getRuntime().availableProcessors();
        return lines;
    }
}
