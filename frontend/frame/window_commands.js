// Window commands: the shell supplies the window; failures are of no interest.
/** Runs one of the window's command wrappers (`closeWindow`, ...), its failure ignored. */
export function windowCommand(command) {
  command().catch(() => {});
}
