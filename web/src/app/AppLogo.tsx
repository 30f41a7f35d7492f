import { useTranslation } from "react-i18next";

export interface AppLogoProps {
  /** Height in pixels. */
  size?: number;
}

/** The product mark: a cloud around a two-by-two grid, then the word mark. */
export function AppLogo({ size = 30 }: AppLogoProps) {
  const { t } = useTranslation();
  const width = Math.round((size * 172) / 40);
  return (
    <svg
      role="img"
      aria-label={t("app.title")}
      width={width}
      height={size}
      viewBox="0 0 172 40"
      xmlns="http://www.w3.org/2000/svg"
      className="shrink-0"
    >
      <path
        d="M11 31h21a7 7 0 0 0 .9-13.94A10 10 0 0 0 13.6 14.5 8.25 8.25 0 0 0 11 31Z"
        fill="none"
        stroke="#4f46e5"
        strokeWidth="2.2"
        strokeLinejoin="round"
      />
      <g fill="#e0e7ff" stroke="#4f46e5" strokeWidth="1.2">
        <rect x="15.5" y="17" width="5" height="5" rx="1.2" />
        <rect x="22.5" y="17" width="5" height="5" rx="1.2" />
        <rect x="15.5" y="24" width="5" height="5" rx="1.2" />
        <rect x="22.5" y="24" width="5" height="5" rx="1.2" />
      </g>
      <text x="48" y="26" fontFamily="Inter, sans-serif" fontSize="18" fontWeight="600" fill="#0f172a">
        Palvoria
      </text>
      <text x="129" y="26" fontFamily="Inter, sans-serif" fontSize="13" fontWeight="800" fill="#4f46e5">
        Admin
      </text>
    </svg>
  );
}
