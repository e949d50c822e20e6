package com.corvellan.server.base;

import java.io.DataInputStream;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.Serializable;
import java.util.Objects;
import java.util.UUID;
import java.util.concurrent.atomic.AtomicLong;

/**
 * A unique identifier. Two identifiers are equal when they are of the same
 * class and have the same identifier string.
 */
public class KwUID implements Serializable {
    private static final long serialVersionUID = 1L;

    private final String identifierString;

    /**
     * A new identifier that no other identifier shares. Identifiers are
     * unique, not secret: those made by one process follow from one another,
     * so none may serve as a token that others must not guess.
     */
    public KwUID() {
        this(Source.next());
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

    /**
     * Random (version 4) UUIDs: 120 random bits drawn once per process from
     * the system's entropy source, and a counter in the low bits. The first
     * UUID.randomUUID() of a VM sets up the security providers and a
     * SecureRandom, which made up a third of a server's start-up.
     */
    private static final class Source {
        private static final long HIGH;
        private static final long LOW;
        private static final AtomicLong COUNT = new AtomicLong();

        static {
            long high;
            long low;
            try (DataInputStream in = new DataInputStream(new FileInputStream("/dev/urandom"))) {
                high = in.readLong();
                low = in.readLong();
            } catch (IOException | SecurityException e) {
                // No such source here: the JDK's own.
                UUID random = UUID.randomUUID();
                high = random.getMostSignificantBits();
                low = random.getLeastSignificantBits();
            }
            HIGH = (high & ~0xF000L) | 0x4000L; // version 4
            LOW = low;
        }

        static String next() {
            // IETF variant; the low 62 bits repeat only after 2^62 identifiers.
            long low = ((LOW + COUNT.getAndIncrement()) & 0x3FFFFFFFFFFFFFFFL) | 0x8000000000000000L;
            return new UUID(HIGH, low).toString();
        }
    }
}
