// The demo game's one library: the line it greets the console with.
public class DemoBanner {
  public static String text() {
    return "This is the demo world: no window opens, the game only writes to this console.";
  }
}
