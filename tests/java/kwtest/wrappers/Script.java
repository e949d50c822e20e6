package kwtest.wrappers;

/**
 * Answers from a '|'-separated list in turn, repeating the last answer once
 * the list is used up: "null" answers null, "!" throws.
 */
final class Script {
    private final String[] answers;
    private int next;

    Script(String answers) {
        this.answers = answers.split("\\|", -1);
    }

    String next() {
        String answer = answers[Math.min(next, answers.length - 1)];
        if (next < answers.length) {
            next++;
        }
        if (answer.equals("!")) {
            throw new IllegalStateException("scripted failure");
        }
        return answer.equals("null") ? null : answer;
    }
}
