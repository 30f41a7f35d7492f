import { Ban, CircleHelp, Crown, Eye, Pencil, ShieldCheck } from "lucide-react";
import type { AccessIconKind } from "./tones";

const icons = {
  owner: Crown,
  folderAdmin: ShieldCheck,
  write: Pencil,
  read: Eye,
  none: Ban,
  unknown: CircleHelp,
} as const;

export function AccessIcon({ kind, size = 14, className }: { kind: AccessIconKind; size?: number; className?: string }) {
  const Icon = icons[kind];
  return <Icon aria-hidden="true" width={size} height={size} className={className} data-icon={kind} />;
}
