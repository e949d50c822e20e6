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
}
