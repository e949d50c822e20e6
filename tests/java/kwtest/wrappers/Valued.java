package kwtest.wrappers;

import java.util.Objects;

/** Equal to every Valued of the same text; answers hashCode and toString (null included) as told. */
public final class Valued {
    private final String text;
    private final int hash;

    public Valued(String text, int hash) {
        this.text = text;
        this.hash = hash;
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof Valued && Objects.equals(((Valued) other).text, text);
    }

    @Override
    public int hashCode() {
        return hash;
    }

    @Override
    public String toString() {
        return text;
    }
}
