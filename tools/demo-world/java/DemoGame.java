// The demo world's game client: opens nothing, prints what it was started
// with and a line every two seconds, then exits on its own after
// DEMO_GAME_SECONDS (default 30).
public class DemoGame {
  public static void main(String[] args) throws InterruptedException {
    String player = "?", version = "?", server = null;
    for (int i = 0; i + 1 < args.length; i++) {
      if (args[i].equals("--username")) player = args[i + 1];
      if (args[i].equals("--version")) version = args[i + 1];
      if (args[i].equals("--server")) server = args[i + 1];
      if (args[i].equals("--quickPlayMultiplayer")) server = args[i + 1];
    }
    System.out.println("Demo game started for " + player + " (" + version + ")");
    System.out.println(DemoBanner.text());
    if (server != null) System.out.println("Joining " + server + " (pretend)");
    int seconds = 30;
    try {
      String wanted = System.getenv("DEMO_GAME_SECONDS");
      if (wanted != null) seconds = Math.max(1, Integer.parseInt(wanted.trim()));
    } catch (NumberFormatException e) {
      // keep the default
    }
    for (int left = seconds; left > 0; left -= 2) {
      System.out.println("Playing... " + left + " s left");
      Thread.sleep(Math.min(2, left) * 1000L);
    }
    System.out.println("Demo game done, goodbye");
  }
}
