package com.corvellan.server.base;

import java.io.Serializable;
import java.util.Objects;
import java.util.UUID;

/**
 * A unique identifier. Two identifiers are equal when they are of the same
 * class and have the same identifier string.
 */
public class KwUID implements Serializable {
    private static final long serialVersionUID = 1L;

    private final String identifierString;

    /** A new identifier that no other identifier shares. */
    public KwUID() {
        this(UUID.randomUUID().toString());
    }

    /**
     * The identifier of the given text.
     *
     * @param identifierString the identifier string; not null
     */
    public KwUID(String identifierString) {
        this.identifierString = Objects.requireNonNull(identifierString, "identifierString");
    }

    /**
     * The text that makes the identifier.
     *
     * @return the identifier string
     */
    public String getIdentifierString() {
        return identifierString;
    }

    @Override
    public boolean equals(Object other) {
        return other != null && other.getClass() == getClass()
                && ((KwUID) other).identifierString.equals(identifierString);
    }

    @Override
    public int hashCode() {
        return identifierString.hashCode();
    }

    @Override
    public String toString() {
        return identifierString;
    }
}
