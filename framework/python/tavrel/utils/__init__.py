"""Utilities of the framework."""
