package kwtest.wrappers;

/** Throws from every Object method it overrides. */
public final class Refusing {
    @Override
    public boolean equals(Object other) {
        throw new IllegalStateException("equals refused");
    }

    @Override
    public int hashCode() {
        throw new IllegalStateException("hashCode refused");
    }

    @Override
    public String toString() {
        throw new IllegalStateException("toString refused");
    }
}
