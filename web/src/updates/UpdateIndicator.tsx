/**
 * The header's update widget. Until the updater is built it shows nothing;
 * the frames already mount it in its place so each frame swap remounts it.
 */
export function UpdateIndicator() {
  return null;
}
