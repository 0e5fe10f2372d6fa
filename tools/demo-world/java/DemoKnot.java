// The demo world's Fabric loader: names the mods in the game folder, then
// hands over to the game.
import java.io.File;
import java.util.Arrays;

public class DemoKnot {
  public static void main(String[] args) throws InterruptedException {
    String[] mods = new File("mods").list((dir, name) -> name.endsWith(".jar"));
    if (mods == null) mods = new String[0];
    Arrays.sort(mods);
    System.out.println("Fabric Loader (demo) loading " + mods.length + " mods"
        + (mods.length == 0 ? "" : ": " + String.join(", ", mods)));
    DemoGame.main(args);
  }
}
