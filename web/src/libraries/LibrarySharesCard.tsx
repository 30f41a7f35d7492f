import { ShareMatrix } from "../shares/ShareMatrix";
import type { Library } from "./api";

/** What the library detail hands its share table. */
export interface LibrarySharesProps {
  library: Library;
  disabled: boolean;
  onBusyChange: (busy: boolean) => void;
}

/**
 * The "Access" card of the library detail: the library's share table. The
 * detail re-creates it when the owner changes, so the table loads afresh.
 */
export function LibrarySharesCard(props: LibrarySharesProps) {
  return (
    <div data-testid="library-shares">
      <ShareMatrix {...props} />
    </div>
  );
}
