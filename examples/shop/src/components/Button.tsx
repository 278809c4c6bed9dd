import type { ReactNode } from 'react';
import { cn } from '@quarnjs/client';

interface ButtonProps {
  variant?: 'primary' | 'ghost';
  disabled?: boolean;
  children: ReactNode;
  onClick?: () => void;
}

// Scoped CSS in a template literal, with theme tokens and a breakpoint.
export function Button({ variant = 'primary', disabled, children, onClick }: ButtonProps) {
  return (
    <button onClick={onClick} className={cn('button', variant === 'ghost' ? 'ghost' : 'primary', disabled && 'disabled')}>
      {children}
    </button>
  );
}

Button.quarn = `
  .button {
    padding: $space.2 $space.4;
    border-radius: $radius.md;
    font: inherit;
    cursor: pointer;
    &:hover { filter: brightness(1.1); }
  }
  .primary { background: $colors.primary; color: $colors.onPrimary; }
  .ghost { background: transparent; color: $colors.primary; }
  .disabled { opacity: 0.5; pointer-events: none; }
  @screen md {
    .button { padding: $space.3 $space.6; }
  }
`;
