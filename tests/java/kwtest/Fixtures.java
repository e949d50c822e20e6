package kwtest;

/** Java methods the tests call through JNI. */
public final class Fixtures {
    private Fixtures() {
    }

    public static String fail(String message) {
        throw new IllegalStateException(message);
    }

    public static String identity(String text) {
        return text;
    }

    /** A name outside the basic plane: U+1D49C, MATHEMATICAL SCRIPT CAPITAL A. */
    public static String \uD835\uDC9C() {
        return "script A";
    }
}
