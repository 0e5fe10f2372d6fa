// Pictures from outside (avatars, banners, icons) may fail to load. Some web
// views then draw a broken-picture sign in the box; the page shows the box
// empty instead. One listener in the capture phase sees every image's error
// and load, also of images added later or given a new address.
export function hideBrokenImages(root = document) {
  const mark = (broken) => (event) => {
    if (event.target instanceof HTMLImageElement) event.target.classList.toggle('broken', broken);
  };
  const onError = mark(true);
  const onLoad = mark(false);
  root.addEventListener('error', onError, true);
  root.addEventListener('load', onLoad, true);
  return () => {
    root.removeEventListener('error', onError, true);
    root.removeEventListener('load', onLoad, true);
  };
}
